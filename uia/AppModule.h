#pragma once
#include "uia/IApplication.h"

#include <memory>
#include <string>

namespace UIA {

// The program's entry object. The first one constructed registers itself as the process's module.
class AppModule {
public:
    AppModule();
    virtual ~AppModule();
    AppModule(const AppModule&) = delete;
    AppModule& operator=(const AppModule&) = delete;

    // The program creates its application here and attaches it.
    virtual bool init() = 0;
    // The program releases its objects here and detaches the application.
    virtual void exit(bool initSucceeded) = 0;
    virtual bool useStoredLocale() const { return false; }
    // An empty locale lets the system's user language decide. No preference store exists, so a stored
    // locale is empty too.
    virtual std::string locale(bool useStored) const;

    // Stores the application, tells it its module and runs its init; a failed init runs its exit(false).
    // False as well when an application is attached already.
    bool attachApplication(std::unique_ptr<IApplication> application);
    // Runs the application's exit, tells it it has no module, and deletes it.
    void detachApplication();
    IApplication* application() const { return application_.get(); }
    bool initSucceeded() const { return initSucceeded_; }

    // True when another instance of the program is running and has been handed this one's first
    // argument and brought to the front: the caller should end. Mode 1 lets a second instance without
    // arguments run.
    bool singleInstanceCheck(const std::string& instanceName, int mode);

    // Appends the executable's file version, or "?.??.???" (and answers false) when it has none.
    static bool fileVersion(std::string& out);

    // The registered module, or null.
    static AppModule* instance();

    // The program entry: locale, init, the loop when init succeeded, exit in every case.
    static int runMain();

private:
    friend class AppModuleTestAccess;
    bool initSucceeded_ = false;
    std::unique_ptr<IApplication> application_;
};

// The user-interface language code: "DEU", "SPA", "FRA", "ITA", "JPN" or "ENG" when derived from the
// system, else the given locale cut to 15 characters.
void setUiLanguageCode(const std::string& locale);
const std::string& uiLanguageCode();

} // namespace UIA
