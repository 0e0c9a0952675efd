#include "app/CChildFrame.h"

#include "app/CSplitter_Wnd.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"

CChildFrame::CChildFrame(CKorvelDoc* doc, IMainFrame* mainFrame, QWidget* parent)
    : QMdiSubWindow(parent)
    , m_pDoc(doc)
    , m_pMainFrame(mainFrame)
    , m_pSplitter(new CSplitter_Wnd(this))
{
    auto* part = new CPicPartView(doc, m_pSplitter);
    auto* show = new CPicShowView(doc, m_pSplitter);
    // The strip keeps its width whatever the window's size; the picture
    // takes the rest.
    part->setMinimumWidth(1);
    show->setMinimumWidth(1);
    m_pSplitter->addWidget(part);
    m_pSplitter->addWidget(show);
    m_pSplitter->setStretchFactor(0, 0);
    m_pSplitter->setStretchFactor(1, 1);
    m_pSplitter->SetFirstPaneWidth(kPartWidth);
    setWidget(m_pSplitter);
    // The strip needs nothing from the document to start; the image view's
    // sizing waits for OnInitialUpdate, once the window has its place.
    part->OnInitialUpdate();
    setFocusProxy(part);
}

CPicPartView* CChildFrame::GetPartView() const
{
    return m_pSplitter && m_pSplitter->count() > 0 ? qobject_cast<CPicPartView*>(m_pSplitter->widget(0))
                                                   : nullptr;
}

CPicShowView* CChildFrame::GetShowView() const
{
    return m_pSplitter && m_pSplitter->count() > 1 ? qobject_cast<CPicShowView*>(m_pSplitter->widget(1))
                                                   : nullptr;
}

void CChildFrame::OnInitialUpdate()
{
    if (CPicPartView* part = GetPartView())
        part->OnInitialUpdate();
    if (CPicShowView* show = GetShowView())
        show->OnInitialUpdate();
}
