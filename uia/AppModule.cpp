/*
 * Implements the program's entry object. The first AppModule constructed registers itself in a
 * file-scope pointer, and runMain drives that one. It sets the language code, runs the derived
 * init, runs the attached application's loop only when init succeeded, and then always calls exit.
 * attachApplication and detachApplication own the application and pair its init with an exit. The
 * language code lives in a file-scope string that uiLanguageCode returns by reference.
 */
#include "uia/AppModule.h"

#include "platform/ExecutableVersion.h"

#include "gp/src/common/GeneralPurpose.h"
#include "gp/src/common/ResourceModule.h"
#include "uia/SingleInstance.h"

#include <string_view>

namespace UIA {

namespace {
AppModule* registered = nullptr;
std::string languageCode = "ENG";
} // namespace

AppModule::AppModule() {
    if (!registered) registered = this;
}

AppModule::~AppModule() {
    // Detaching here runs the application's exit, with the module's init result, before the
    // application is deleted.
    if (application_) detachApplication();
    if (registered == this) registered = nullptr;
}

AppModule* AppModule::instance() {
    return registered;
}

std::string AppModule::locale(bool /*useStored*/) const {
    return {};
}

bool AppModule::attachApplication(std::unique_ptr<IApplication> application) {
    if (application_ || !application) return false;
    application_ = std::move(application);
    application_->setModule(this);
    const bool ok = application_->init();
    if (!ok) application_->exit(false);
    return ok;
}

void AppModule::detachApplication() {
    if (!application_) return;
    // The application learns whether the module's init succeeded, not its own.
    application_->exit(initSucceeded_);
    application_->setModule(nullptr);
    application_.reset();
}

bool AppModule::fileVersion(std::string& out) {
    // The system's own version resource of the file where it has one, else the built-in resources' entry.
    if (const std::string version = Platform::executableFileVersion(); !version.empty()) {
        out += version;
        return true;
    }
    const GP::ResourceEntry* entry =
        GP::ResourceModule::executable().find("VERSION", std::string_view("FILEVERSION"));
    std::string_view text;
    if (entry) text = std::string_view(reinterpret_cast<const char*>(entry->data), entry->size);
    // Trailing newline, carriage-return and NUL bytes are dropped, so "1.2.3\r\n\0" becomes
    // "1.2.3".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.remove_suffix(1);
    if (text.empty()) {
        // The placeholder is still appended, so callers that ignore the result have text to show.
        out += "?.??.???";
        return false;
    }
    out += text;
    return true;
}

bool AppModule::singleInstanceCheck(const std::string& instanceName, int mode) {
    return checkSingleInstance(instanceName, mode, processArguments());
}

int AppModule::runMain() {
    AppModule* module = registered;
    // Without a registered module nothing runs, and the result is still 0.
    if (!module) return 0;
    setUiLanguageCode(module->locale(module->useStoredLocale()));
    module->initSucceeded_ = module->init();
    if (module->initSucceeded_ && module->application_) module->application_->run();
    module->exit(module->initSucceeded_);
    return 0;
}

void setUiLanguageCode(const std::string& locale) {
    if (!locale.empty()) {
        // A given locale is kept as is, only cut to 15 characters; it is not mapped to a
        // three-letter code.
        languageCode = locale.substr(0, 15);
        return;
    }
    const std::string lang = GP::userLanguage();
    // Only these five two-letter codes are mapped; any other language, including an empty one,
    // gives "ENG".
    if (lang == "de")
        languageCode = "DEU";
    else if (lang == "es")
        languageCode = "SPA";
    else if (lang == "fr")
        languageCode = "FRA";
    else if (lang == "it")
        languageCode = "ITA";
    else if (lang == "ja")
        languageCode = "JPN";
    else
        languageCode = "ENG";
}

const std::string& uiLanguageCode() {
    return languageCode;
}

} // namespace UIA
