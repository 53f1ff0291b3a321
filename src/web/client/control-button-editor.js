'use strict';

// The served /control-button-editor.js: `ControlEditorDialog` and `ControlButtonEditor` on the page's global scope.

import { ControlButtonEditor } from './controls/control-button-editor.js';
import { ControlEditorDialog } from './controls/control-editor-dialog.js';

globalThis.ControlEditorDialog = ControlEditorDialog;
globalThis.ControlButtonEditor = ControlButtonEditor;
