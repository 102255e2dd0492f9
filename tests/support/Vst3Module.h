#pragma once

#include "Vst3Interfaces.h"

#include <string>

/** A VST3 module loaded the way a host on this platform loads it. On Linux the shared library
    inside the bundle is opened with dlopen, entered through ModuleEntry (handle), asked for its
    factory through GetPluginFactory, and on the way out left through ModuleExit and closed with
    dlclose. On Windows the DLL is opened with LoadLibrary, entered through InitDll, left through
    ExitDll and closed with FreeLibrary.

    Only the thread that loads the module calls it. Everything obtained from the factory must be
    released before exit() and close().
*/
class Vst3Module
{
public:
    /** The shared library of a bundle for this machine: <bundle>/Contents/<arch>-linux/<name>.so,
        or <bundle>/Contents/x86_64-win/<name>.vst3 on 64-bit Windows.
    */
    static std::string libraryPathInBundle (const std::string& bundlePath);

    explicit Vst3Module (const std::string& libraryPath);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    bool isOpen() const noexcept { return handle != nullptr; }
    const std::string& getOpenError() const noexcept { return openError; }
    void* getHandle() const noexcept { return handle; }

    /** Whether the library is still loaded in this process after close(), as far as the system
        tells without loading it again.
    */
    static bool isStillLoaded (const std::string& libraryPath);

    /** Looks an exported name up in the module's dynamic symbols, or returns nullptr. */
    void* findExport (const char* name) const;

    /** The platform's names of the module's entry and exit functions. */
    static const char* entryName();
    static const char* exitName();

    /** Calls ModuleEntry (handle), or InitDll on Windows. Returns false when the module does not
        export it.
    */
    bool enter();

    /** Calls ModuleExit (ExitDll on Windows), once for each successful enter(); false when there
        is none left.
    */
    bool exit();

    bool isEntered() const noexcept { return entryCount > 0; }

    /** Calls GetPluginFactory; the caller owns the returned reference. */
    Steinberg::IPtr<Steinberg::IPluginFactory> getFactory() const;

    /** dlclose or FreeLibrary; returns 0 on success. After it the module's code must not be called. */
    int close();

private:
    void* handle = nullptr;
    std::string openError;
    int entryCount = 0;
};
