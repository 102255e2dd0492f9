#pragma once

#include <string>

/** Collects what the process writes to its standard error (file descriptor 2) while it lives,
    such as the framework's assertion messages from a debug build of a plug-in, and restores the
    stream afterwards. Not for use from several threads at once. The text goes to a file named
    captured-stderr-* in the temporary folder, removed by finish().
*/
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();

    StderrCapture (const StderrCapture&) = delete;
    StderrCapture& operator= (const StderrCapture&) = delete;

    /** Restores standard error, copies the captured text to it, and returns the text. */
    std::string finish();

private:
    int savedDescriptor = -1;
    int captureDescriptor = -1;
    std::string path;
};
