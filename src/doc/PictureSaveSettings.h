#pragma once

#include "codec/PieceFormat.h"
#include "pieces/ExportPlan.h"

#include <QString>

#include <optional>

// The save settings last used for each picture, kept in the user's settings
// beside the recent-file list, so a picture exported again opens the save
// dialog as it was left: folder, base name, start number, digits, format
// (its background colour too), trimming and its margin, scales.
// Pictures are told apart by their canonical path; the most recently used
// kMaxPictures are kept. Whether the dialog's 记住此图片的设置 starts ticked
// is kept too: not until the user has ticked it.
class PictureSaveSettings {
public:
    static constexpr int kMaxPictures = 200;

    struct Settings {
        QString folder;
        QString name;
        int start = 0;
        int digits = 0; // 0..3: 1..4 digits
        PieceFormat format;
        bool trim = false;
        int trimPad = 0;
        PieceScales scales;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    // What was kept for picture; nothing for a picture never kept (or an
    // entry that no longer reads as settings).
    static std::optional<Settings> Find(const QString& picture);
    static void Store(const QString& picture, const Settings& settings);
    static void Forget(const QString& picture);

    // Whether the check box starts ticked: as the user last left it with
    // 确定, unticked until the first time.
    static bool RememberByDefault();
    static void SetRememberByDefault(bool remember);
};
