#pragma once
// What the web engine needs before the QApplication exists: windows with and without the
// engine share one OpenGL context, and as root the engine runs without its sandbox (it
// refuses to start otherwise). Every program that shows a web page calls this first.
void PrepareWebEngine();
