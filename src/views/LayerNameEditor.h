#pragma once

#include <QLineEdit>
#include <QPointer>

class CKorvelDoc;

// Renames one layer in place: a line edit over the layer's label, holding
// its name. Enter (or leaving the field) hands the name to the document as
// one step; Esc leaves the layer as it was. A name that cannot stand in a
// file name keeps the field open and says why beside it. The editor goes
// by itself once it is done, and when the layer list changes under it.
class LayerNameEditor : public QLineEdit {
    Q_OBJECT
public:
    // Opens over parent at box (parent's pixels) for the layer at index.
    static LayerNameEditor* Open(QWidget* parent, const QRect& box, CKorvelDoc* doc, int index);

    int LayerIndex() const { return m_index; }
    // Commits (true when the name was taken) or leaves the layer alone.
    bool Commit();
    void Cancel();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    LayerNameEditor(QWidget* parent, CKorvelDoc* doc, int index);
    void Finish();

    QPointer<CKorvelDoc> m_pDoc;
    int m_index;
    bool m_done = false;
};
