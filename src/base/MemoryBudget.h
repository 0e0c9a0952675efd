#pragma once

#include <QString>
#include <QtGlobal>

// How much memory this process may still take, as far as the system says:
// the machine's physical memory, lowered by an address-space or data-size
// limit (ulimit -v, -d) less what is mapped already. Used to refuse a
// picture that could never fit before trying, and to plan work that must
// fit.
class MemoryBudget {
public:
    static qint64 Available();
    static qint64 Physical();
    // "图片太大" with what a picture needs and what there is.
    static QString TooBig(qint64 needed, qint64 available);
};
