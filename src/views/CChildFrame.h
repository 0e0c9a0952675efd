#pragma once

#include <QMdiSubWindow>

#include <memory>

class CKorvelDoc;
class CPicPartView;
class CPicShowView;
class CSplitter_Wnd;
class IMainFrame;

// A document window: a splitter with the layer strip on the left (120
// pixels, fixed) and the image view on the right. Several windows may show
// the same document; together they own it, and it goes with the last.
class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    static constexpr int kPartWidth = 120;

    CChildFrame(std::shared_ptr<CKorvelDoc> doc, IMainFrame* mainFrame, QWidget* parent = nullptr);
    ~CChildFrame() override;

    CPicPartView* GetPartView() const;
    CPicShowView* GetShowView() const;
    CKorvelDoc* GetDocument() const { return m_pDoc.get(); }
    const std::shared_ptr<CKorvelDoc>& Document() const { return m_pDoc; }
    CSplitter_Wnd* GetSplitter() const { return m_pSplitter; }

    // Initial update of both panes once the document is loaded and the
    // window placed: sizes the scroll areas and the window to the picture.
    void OnInitialUpdate();

private:
    std::shared_ptr<CKorvelDoc> m_pDoc;
    CSplitter_Wnd* m_pSplitter;
};
