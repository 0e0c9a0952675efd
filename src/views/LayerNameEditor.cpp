#include "views/LayerNameEditor.h"

#include "doc/CKorvelDoc.h"
#include "pieces/LayerOutput.h"

#include <QKeyEvent>
#include <QToolTip>

LayerNameEditor::LayerNameEditor(QWidget* parent, CKorvelDoc* doc, int index)
    : QLineEdit(parent)
    , m_pDoc(doc)
    , m_index(index)
{
    setObjectName(QStringLiteral("LayerNameEditor"));
    setMaxLength(LayerName::kMaxLength);
    setPlaceholderText(tr("图层名称"));
    setText(doc->Layer(index)->Name());
    selectAll();
    // The list changing under the field (an undo by key, a deletion) would
    // leave the index naming another layer.
    connect(doc, &CKorvelDoc::layersChanged, this, [this] {
        if (!m_done)
            Cancel();
    });
}

LayerNameEditor* LayerNameEditor::Open(QWidget* parent, const QRect& box, CKorvelDoc* doc, int index)
{
    if (!doc || index < 0 || index >= doc->LayerCount())
        return nullptr;
    // One editor per pane.
    for (LayerNameEditor* open : parent->findChildren<LayerNameEditor*>(Qt::FindDirectChildrenOnly))
        open->Cancel();
    auto* editor = new LayerNameEditor(parent, doc, index);
    editor->setGeometry(box.x(), box.y(), box.width(), std::max(box.height(), editor->sizeHint().height()));
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    return editor;
}

bool LayerNameEditor::Commit()
{
    if (m_done)
        return true;
    if (!m_pDoc || m_index >= m_pDoc->LayerCount()) {
        Cancel();
        return false;
    }
    QString why;
    // The list changes when the step is pushed: this editor is done first.
    m_done = true;
    if (!m_pDoc->RenameLayer(m_index, text().trimmed(), &why)) {
        m_done = false;
        QToolTip::showText(mapToGlobal(QPoint(0, height())), why, this);
        setToolTip(why);
        return false;
    }
    Finish();
    return true;
}

void LayerNameEditor::Cancel()
{
    m_done = true;
    Finish();
}

void LayerNameEditor::Finish()
{
    m_done = true;
    QWidget* owner = parentWidget();
    hide();
    // The pane that opened the field has the keys again.
    if (owner && owner->parentWidget())
        owner->parentWidget()->setFocus(Qt::OtherFocusReason);
    deleteLater();
}

void LayerNameEditor::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Commit();
        e->accept();
        return;
    case Qt::Key_Escape:
        Cancel();
        e->accept();
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
}

void LayerNameEditor::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Clicking elsewhere takes the name as typed; a refused one is left
    // as it was, since the field cannot keep the focus it lost.
    if (!m_done && !Commit())
        Cancel();
}
