// glimmerbox-capture: the capture from a terminal.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "SIM_Picture.h"
#include "SIM_Screen.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_ScreenData.h"
#include "app/APP_ScreenFormat.h"

namespace {

constexpr uint16_t kDemoModel = 1500;  // a 256-colour unit

constexpr int kSaved = 0, kFailed = 1, kUsage = 2;

void Usage(std::ostream& out) {
    out << "usage: glimmerbox-capture --demo [--model PRODUCT-ID] [-o FILE]\n"
           "       glimmerbox-capture --list-models\n"
           "\n"
           "  --demo          capture the screen of a simulated receiver\n"
           "  --model ID      the simulated receiver's product id (see --list-models)\n"
           "  -o FILE         where to save the picture (default screen.bmp)\n"
           "  --list-models   the receivers whose screen can be captured\n";
}

void ListModels() {
    for (const auto& [id, format] : app::ScreenFormatTable::instance().entries())
        std::cout << id << '\t' << format.recordLayout << '\t' << unsigned{format.paletteBits} << '\t'
                  << format.palette->name << '\t' << format.conversion << '\n';
}

int Demo(uint16_t model, const std::string& output) {
    const auto format = app::ScreenFormatTable::instance().lookup(model);
    if (!format.present()) {
        std::cerr << "Your unit does not support screen download.\n";
        return kFailed;
    }
    const auto size = sim::DisplaySize(model);
    const sim::ScreenTransfer transfer = sim::EncodeScreen(model, sim::DemoPicture(size.width, size.height));

    app::ScreenAssembly_t assembly(*format, transfer.records.front());
    bool complete = false;
    for (size_t i = 1; i < transfer.records.size() && !complete; ++i)
        complete = assembly.addRecord(transfer.records[i]).complete;
    if (!complete) {
        std::cerr << "The screen transfer ended before the picture was complete.\n";
        return kFailed;
    }
    app::ConvertScreenBuffer(assembly.buffer(), format->conversion);
    const app::Bitmap_t bitmap = app::BuildBitmap(assembly.buffer(), assembly.header(), *format);
    app::WriteBitmapFile(output, bitmap.info, bitmap.bits);
    std::cerr << "Saved " << output << "\n";
    return kSaved;
}

bool ParseModel(const char* text, uint16_t& model) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > 0xFFFF) return false;
    model = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool demo = false, listModels = false;
    uint16_t model = kDemoModel;
    std::string output = "screen.bmp";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--list-models") {
            listModels = true;
        } else if (arg == "--model" && hasValue) {
            if (!ParseModel(args[++i].c_str(), model)) {
                std::cerr << "glimmerbox-capture: not a product id: " << args[i] << "\n";
                return kUsage;
            }
        } else if (arg == "-o" && hasValue) {
            output = args[++i];
        } else if (arg == "-h" || arg == "--help") {
            Usage(std::cout);
            return kSaved;
        } else {
            std::cerr << "glimmerbox-capture: unexpected argument: " << arg << "\n";
            Usage(std::cerr);
            return kUsage;
        }
    }
    if (demo == listModels) {
        Usage(std::cerr);
        return kUsage;
    }
    if (listModels) {
        ListModels();
        return kSaved;
    }
    try {
        return Demo(model, output);
    } catch (const std::exception& e) {
        std::cerr << "glimmerbox-capture: " << e.what() << "\n";
        return kFailed;
    }
}
