#pragma once

#include "Vst3Interfaces.h"

#include <string>

/** A VST3 module loaded the way a Linux host loads it: the shared library inside the bundle is
    opened with dlopen, entered through ModuleEntry, asked for its factory through
    GetPluginFactory, and on the way out left through ModuleExit and closed with dlclose.

    Only the thread that loads the module calls it. Everything obtained from the factory must be
    released before exit() and close().
*/
class Vst3Module
{
public:
    /** The shared library of a bundle for this machine: <bundle>/Contents/<arch>-linux/<name>.so */
    static std::string libraryPathInBundle (const std::string& bundlePath);

    explicit Vst3Module (const std::string& libraryPath);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    bool isOpen() const noexcept                    { return handle != nullptr; }
    const std::string& getOpenError() const noexcept { return openError; }
    void* getHandle() const noexcept                { return handle; }

    /** Looks an exported name up in the module's dynamic symbols, or returns nullptr. */
    void* findExport (const char* name) const;

    /** Calls ModuleEntry (handle). Returns false when the module does not export it. */
    bool enter();

    /** Calls ModuleExit, once for each successful enter(); false when there is none left. */
    bool exit();

    bool isEntered() const noexcept                 { return entryCount > 0; }

    /** Calls GetPluginFactory; the caller owns the returned reference. */
    Steinberg::IPtr<Steinberg::IPluginFactory> getFactory() const;

    /** dlclose; returns its result. After it the module's code must not be called. */
    int close();

private:
    void* handle = nullptr;
    std::string openError;
    int entryCount = 0;
};
