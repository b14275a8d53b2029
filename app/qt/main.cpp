// vorlix-update: the dialog over the receiver on this machine.
#include "app/qt/update_app.h"
#include "device/hidapi/hidapi_bus.h"

int main(int argc, char** argv) {
    vorlix::CUpdateApp app(argc, argv);
    vorlix::HidapiBus bus(vorlix::MakeSystemHidrawApi());
    return app.InitInstance(bus);
}
