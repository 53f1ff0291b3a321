'use strict';

// The served /tomber-browser-support.js: `CorvantaTomberBrowserSupport` on the page's global scope.

import { CorvantaTomberBrowserSupport } from './arranger/tomber-browser-support.js';

globalThis.CorvantaTomberBrowserSupport = CorvantaTomberBrowserSupport;
