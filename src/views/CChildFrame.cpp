#include "views/CChildFrame.h"

#include "views/CPicPartView.h"
#include "views/CPicShowView.h"
#include "views/CSplitter_Wnd.h"

CChildFrame::CChildFrame(std::shared_ptr<CKorvelDoc> doc, IMainFrame* mainFrame, QWidget* parent)
    : QMdiSubWindow(parent)
    , m_pDoc(std::move(doc))
    , m_pSplitter(new CSplitter_Wnd(this))
{
    auto* part = new CPicPartView(m_pDoc.get(), m_pSplitter, mainFrame);
    auto* show = new CPicShowView(m_pDoc.get(), mainFrame, m_pSplitter);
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

CChildFrame::~CChildFrame()
{
    // The panes go first, while the document they show is still alive.
    delete m_pSplitter;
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
