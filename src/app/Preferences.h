#pragma once

// The user's choices in 首选项, kept in the settings beside the recent
// files. Both are off unless chosen, so the program behaves as it always
// has.
struct Preferences {
    // The keys of other programs: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y
    // redo, Ctrl+Q quits (asking about work not exported); the layer
    // commands those keys had move to Ctrl+Alt+Z and Ctrl+Alt+Q.
    bool standardKeys = false;
    // A picture opens fitted to its window both ways (never enlarged).
    bool fitOnOpen = false;

    // Unreadable or missing values count as off.
    static Preferences Load();
    void Store() const;
};
