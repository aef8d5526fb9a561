// relinfo: prints the product's name, version, source level and build type.
#include <cstdio>

int main()
{
    printf("Name:\t\t%s\n", "Lumbrook VX Zesparil");
    printf("Version:\t%s\n", "7.0.1.2");
    printf("TRAQ level:\t%s\n", "120119a");
    printf("BuildType:\t%s\n", "Production");
    return 0;
}
