#include "image/LightTable.h"

// Provisional; the real table comes with the adjustment work.
LightTable::LightTable(int, int)
{
    for (int i = 0; i < 256; ++i)
        m_table[i] = static_cast<unsigned char>(i);
}

void LightTable::Apply(QImage&) const {}
