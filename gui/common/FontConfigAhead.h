#pragma once
// The system's font configuration loaded on a thread of its own while the
// application object starts, where Qt's fonts come from fontconfig.
#include <thread>

namespace Bibl {

// Starts loading when made; wait() (and the destructor) waits for the end.
// Loading the configuration and the font caches takes a few milliseconds
// (most of all the text work before the window's first paint) and needs
// nothing of Qt, while the application object mostly waits for the display
// server: side by side, the two cost about the longer of them. Waited for
// before the first font is used, since fontconfig does not share a load in
// progress: a second caller would load it all again.
class FontConfigAhead {
public:
    FontConfigAhead();
    ~FontConfigAhead();
    FontConfigAhead(const FontConfigAhead&) = delete;
    FontConfigAhead& operator=(const FontConfigAhead&) = delete;

    void wait();

private:
    std::thread loader_;
};

} // namespace Bibl
