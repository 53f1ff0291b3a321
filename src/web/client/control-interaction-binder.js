'use strict';

// The served /control-interaction-binder.js: `ControlInteractionBinder` on the page's global scope.

import { ControlInteractionBinder } from './controls/control-interaction-binder.js';

globalThis.ControlInteractionBinder = ControlInteractionBinder;
