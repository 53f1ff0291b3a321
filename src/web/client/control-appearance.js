'use strict';

// The served /control-appearance.js: `ControlAppearance` on the page's global scope.

import { ControlAppearance } from './controls/control-appearance.js';

globalThis.ControlAppearance = ControlAppearance;
