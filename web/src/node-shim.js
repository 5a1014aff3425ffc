// Emscripten's module for Node looks for its own folder in __dirname, which an ES module lacks; the
// WebAssembly is inside the module, so the folder is never used.
var __dirname = "";
