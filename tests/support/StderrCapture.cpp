#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    char path[] = "/tmp/conformance-stderr-XXXXXX";
    captureDescriptor = ::mkstemp (path);

    if (captureDescriptor < 0)
        return;

    ::unlink (path);
    std::fflush (stderr);
    savedDescriptor = ::dup (STDERR_FILENO);
    ::dup2 (captureDescriptor, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    finish();
}

std::string StderrCapture::finish()
{
    if (captureDescriptor < 0)
        return {};

    std::fflush (stderr);

    if (savedDescriptor >= 0)
    {
        ::dup2 (savedDescriptor, STDERR_FILENO);
        ::close (savedDescriptor);
        savedDescriptor = -1;
    }

    std::string text;
    char buffer[4096];

    ::lseek (captureDescriptor, 0, SEEK_SET);

    for (;;)
    {
        const auto count = ::read (captureDescriptor, buffer, sizeof (buffer));

        if (count <= 0)
            break;

        text.append (buffer, (size_t) count);
    }

    ::close (captureDescriptor);
    captureDescriptor = -1;

    // Nothing is lost for whoever reads the test's output.
    std::fputs (text.c_str(), stderr);
    return text;
}
