'use strict';

// The served /control-configuration-client.js: `ControlConfigurationClient` on the page's global scope.

import { ControlConfigurationClient } from './controls/control-configuration-client.js';

globalThis.ControlConfigurationClient = ControlConfigurationClient;
