'use strict';

// The served /momentum-controller.js: `MomentumController` on the page's global scope.

import { MomentumController } from './controls/momentum-controller.js';

globalThis.MomentumController = MomentumController;
