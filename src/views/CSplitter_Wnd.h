#pragma once

#include <QSplitter>

// The splitter of a document window. Its bar cannot be dragged: the left
// column keeps its width and resizing the window changes only the right one.
class CSplitter_Wnd : public QSplitter {
    Q_OBJECT
public:
    explicit CSplitter_Wnd(QWidget* parent = nullptr);

    // Width the first pane keeps whatever the splitter's size.
    void SetFirstPaneWidth(int width);
    int FirstPaneWidth() const { return m_nFirstWidth; }

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    void KeepFirstPaneWidth();

    int m_nFirstWidth = 120;
};
