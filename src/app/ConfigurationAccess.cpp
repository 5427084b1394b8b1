/*
 * Wraps the application's configuration object in the sets of callbacks that the configuration
 * dialog and the report page editor work with. Reading callbacks copy values out of the
 * configuration into a plain structure, writing callbacks copy them back. Writing changes the
 * object in memory; the file is written by the separate save callback, so a dialog has to call
 * both. The callbacks refer to the configuration without owning it, so it must outlive the
 * services.
 */
#include "app/ConfigurationAccess.h"

#include "app/AppConfig.h"
#include "common/Routines.h"

namespace {

TConfigurationFont FontOf(const TApp_FontSetting &setting) {
    TConfigurationFont font;
    font.Name = setting.Name;
    font.Size = setting.Size;
    font.Style = setting.Style;
    font.Color = setting.Color;
    return font;
}

} // namespace

// The lambdas capture the pointer c by value; capturing the parameter's own name by reference is
// avoided, but the object behind it still has to stay alive.
TConfigurationServices ConfigurationServicesOf(TApp_Config &config, std::function<bool()> save) {
    TConfigurationServices services;
    TApp_Config *c = &config;
    services.ReadAppearance = [c] {
        TConfigurationAppearance a;
        a.ListFont = FontOf(c->ListFontSetting());
        a.GridFont = FontOf(c->GridFontSetting());
        // Colours cross this border as HTML text: they are converted here on reading and back
        // again in WriteAppearance, so a field added to one side needs its counterpart in the
        // other.
        a.TableColor1 = ColorToHtmlColor(c->GetTableLineColor1());
        a.TableColor2 = ColorToHtmlColor(c->GetTableLineColor2());
        a.PresentColor = ColorToHtmlColor(c->GetPresentColor());
        a.LoopPassedColor = ColorToHtmlColor(c->GetLoopPassedColor());
        a.LockTimeColor = ColorToHtmlColor(c->GetLockTimeColor());
        a.MediumTimeColor = ColorToHtmlColor(c->GetMediumTimeColor());
        a.LostTimeColor = ColorToHtmlColor(c->GetLostTimeColor());
        a.RaceTimeOverColor = ColorToHtmlColor(c->GetRaceTimeOverColor());
        return a;
    };
    services.WriteAppearance = [c](const TConfigurationAppearance &a) {
        c->SetListFontName(a.ListFont.Name);
        c->SetListFontSize(a.ListFont.Size);
        c->SetListFontStyle(a.ListFont.Style);
        c->SetListFontColor(a.ListFont.Color);
        c->SetGridFontName(a.GridFont.Name);
        c->SetGridFontSize(a.GridFont.Size);
        c->SetGridFontStyle(a.GridFont.Style);
        c->SetGridFontColor(a.GridFont.Color);
        c->SetTableLineColor1(HtmlColorToColor(a.TableColor1));
        c->SetTableLineColor2(HtmlColorToColor(a.TableColor2));
        c->SetPresentColor(HtmlColorToColor(a.PresentColor));
        c->SetLoopPassedColor(HtmlColorToColor(a.LoopPassedColor));
        c->SetLockTimeColor(HtmlColorToColor(a.LockTimeColor));
        c->SetMediumTimeColor(HtmlColorToColor(a.MediumTimeColor));
        c->SetLostTimeColor(HtmlColorToColor(a.LostTimeColor));
        c->SetRaceTimeOverColor(HtmlColorToColor(a.RaceTimeOverColor));
    };
    // Settled once, when the services are made: a configuration that has no file name yet is shown
    // under its default name.
    services.ConfigFile.FileName = config.FileName().isEmpty() ? config.DefaultFileName() : config.FileName();
    services.ConfigFile.Save = std::move(save);
    return services;
}

TReportEditorServices ReportEditorServicesOf(TApp_Config &config, std::function<bool()> save, const QString &configFile) {
    TReportEditorServices services;
    services.ReadSettings = [&config] {
        TReportPageSettings settings;
        settings.MarginTop = config.GetMarginTop();
        settings.MarginBottom = config.GetMarginBottom();
        settings.MarginLeft = config.GetMarginLeft();
        settings.MarginRight = config.GetMarginRight();
        settings.Landscape = config.IsLandscape();
        settings.LogoFileName = config.GetLogoFileName();
        return settings;
    };
    // The logo name is read with the page settings but not stored with them; it has its own
    // callback, SetLogoFileName, so storing margins leaves the logo as it is.
    services.StoreSettings = [&config](const TReportPageSettings &settings) {
        config.SetMarginLeft(settings.MarginLeft);
        config.SetMarginRight(settings.MarginRight);
        config.SetMarginTop(settings.MarginTop);
        config.SetMarginBottom(settings.MarginBottom);
        config.SetLandscape(settings.Landscape);
    };
    services.SetLogoFileName = [&config](const QString &name) { config.SetLogoFileName(name); };
    services.SaveConfig = std::move(save);
    services.ConfigFileName = configFile;
    return services;
}
