#include <cstdio>

int main() {
    std::printf("Kestrovane client\n");
    return 0;
}
