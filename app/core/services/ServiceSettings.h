#pragma once
// What the window's web services and the driver installation are pointed at. The program uses
// the settings of its build (builtIn); tests hand the window their own, aimed at a loopback
// server.

#include "CodeSignature.h"

#include <QString>

struct ServiceSettings {
    QString serviceBase;     // statistics report and update check; empty: no request
    QString downloadBase;    // Apple support packages; empty: no download
    QString driverInstaller; // program that installs a verified package; empty: none
    CodeSignature::Settings signature;
    int servicePollMs = 1000; // how often the driver installation asks for the service

    static ServiceSettings builtIn();
};
