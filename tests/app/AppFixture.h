#pragma once

#include "views/CChildFrame.h"
#include "app/CKorvelApp.h"
#include "app/CMainFrame.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <QTest>

// A started application and a way to make small pictures on disk.
struct AppFixture {
    CKorvelApp app;
    CMainFrame* frame = nullptr;

    bool Start()
    {
        if (!app.InitInstance({ QStringLiteral("korvel") }))
            return false;
        frame = app.GetMainWnd();
        return QTest::qWaitForWindowExposed(frame);
    }
};

// A w x h picture with a few coloured bands, so crops are not blank.
inline bool WritePicture(const QString& path, int w, int h, const char* format = "JPG")
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(200, 40, 40));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(40, 40, 200));
    p.end();
    return img.save(path, format);
}
