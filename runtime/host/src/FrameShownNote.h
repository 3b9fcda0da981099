#pragma once
// Notes in the host's log when the main frame is first on the screen: the first
// exposure of its window, after that exposure's painting. Start-up measurements
// look for this line ("wWinMain | main frame shown.").
//
// Thread contract: user-interface thread only. The watcher deletes itself after
// the note, or with the frame's window.
class FrameShownNote {
public:
    // Watches the window kit's frame of this class; nothing when there is no
    // such window, or when it is not to be shown (started hidden, e.g. -autorun).
    static void Watch(const wchar_t* frameClass);
};
