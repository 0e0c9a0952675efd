#include <cstdio>

int main()
{
    std::fputs("korvel-cut: not built yet\n", stderr);
    return 2;
}
