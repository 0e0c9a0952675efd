#pragma once

#include "codec/PieceFormat.h"
#include "doc/ExportUi.h"
#include "pieces/ExportPlan.h"
#include "doc/PictureSaveSettings.h"
#include "ui/CDialog.h"
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class SaveFormatBox;
class QTreeWidget;

// The batch-save settings: folder, base name, start number and digit count,
// with an example name rebuilt as they change (the folder's too). Offers the default save
// folder; "浏览...." picks a folder (default for this run), "设为默认路径"
// makes it the default in dir.dat too. "确定" closes only once the folder
// exists, creating it (one level) if needed.
class CDlgSave : public CDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 134,
        IDOK = 1,
        IDCANCEL = 2,
        IDC_SAVE_BROWSE = 3,
        IDC_SAVE_SETDEFAULT = 4,
        IDC_SAVE_NAME = 1000,
        IDC_SAVE_START = 1001,
        IDC_SAVE_DIGITS = 1002,
        IDC_SAVE_EXAMPLE = 1003,
        IDC_SAVE_PATH = 1004,
        IDC_SAVE_FORMAT = 1005,
        IDC_SAVE_QUALITY = 1006,
        IDC_SAVE_SAMEQUALITY = 1007,
        IDC_SAVE_LOSSLESS = 1008,
        IDC_SAVE_EXIF = 1009,
        IDC_SAVE_FILES = 1010,
        IDC_SAVE_MANIFEST = 1011,
        IDC_SAVE_REMEMBER = 1012,
        IDC_SAVE_PICTURES = 1013,
        IDC_SAVE_BACKGROUND = 1090,
        IDC_SAVE_TRIM = 1091,
        IDC_SAVE_TRIMPAD = 1092,
        IDC_SAVE_SCALES = 1093,
        IDC_SAVE_MAXSIZE = 1094,
    };

    // Asks for a folder, starting at current; true and *chosen when the user
    // picked one.
    using FolderChooser = std::function<bool(QWidget* parent, const QString& current, QString* chosen)>;

    explicit CDlgSave(QWidget* parent = nullptr);

    // Shows, below the settings, the files the export will write (name,
    // width x height, and a word where a file exists, where a layer reaches
    // past the picture's edge or overlaps another), kept up to date as the
    // settings change. For a batch, a line above them says how many
    // pictures it cuts and names the first and the last; the files listed
    // are the first picture's.
    void SetPreview(const ExportPreview& preview);
    void UpdateFileList();

    // For the export of one picture: a check box "记住此图片的设置", ticked
    // when ticked is; the dialog opens with kept (the settings last kept
    // for this picture) in place of the defaults, when given.
    void OfferRemember(const std::optional<PictureSaveSettings::Settings>& kept, bool ticked);
    bool HasRemember() const { return m_remember != nullptr; }

    // Replaces the folder browser (tests script it).
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    // Reads the controls into the members (true) or writes the members into
    // the controls (false). Reading refuses a start number that is not a
    // whole 32-bit number: it asks for an integer, puts the focus there and
    // returns false, keeping the last accepted number. Writing replaces only
    // texts that differ, so no change notification loops.
    bool UpdateData(bool saveAndValidate = true);

    QString m_strExample;
    QString m_strName;
    QString m_strPath;
    int m_nDigits = 0;
    int m_nStart = 0;
    PieceFormat m_format; // the file format box; its defaults write what the program always wrote
    bool m_bManifest = false; // also write manifest.json beside the files
    bool m_bRemember = false; // keep these settings for this picture
    bool m_bTrim = false; // each layer trimmed to its content
    int m_nTrimPad = 0; // pixels kept around the content
    // Copies of every layer at these scales, or reduced to fit a size;
    // read by OK (empty fields: none).
    PieceScales m_scales;

    void UpdateExample();
    // The folder field changed: the example follows it.
    void OnPathTyped();
    void OnBrowse();
    void OnSetDefaultPath();
    void accept() override; // OnOK

    // The start number as the field accepts it: optional blanks/tabs, sign,
    // decimal digits, blanks/tabs; within the 32-bit range.
    static bool ParseStart(const QString& text, int* value);
    // The scale fields as typed: false with *why when they say nothing the
    // export can follow (both empty: no scales).
    static bool ParseScales(const QString& scales, const QString& maxSize, PieceScales* out, QString* why);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    static bool BrowseForFolder(QWidget* parent, const QString& current, QString* chosen);

    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLineEdit* m_name;
    QLineEdit* m_start;
    QComboBox* m_digits;
    QLineEdit* m_example;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QPushButton* m_setDefault;
    SaveFormatBox* m_formatBox;
    QCheckBox* m_manifest;
    QCheckBox* m_trim;
    QSpinBox* m_trimPad;
    QLineEdit* m_scaleList;
    QLineEdit* m_maxSize;
    QCheckBox* m_remember = nullptr;
    std::optional<PictureSaveSettings::Settings> m_kept;
    FolderChooser m_chooseFolder;
    ExportPreview m_preview;
    QTreeWidget* m_files = nullptr;
    bool m_initialised = false;
    bool m_writingControls = false;
};
