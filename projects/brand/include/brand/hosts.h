#pragma once
// Every origin of the maker's services that the product talks to, production and staging.
// Kept in one place so the host's routing table can send all of them to the services stand-in.
#include <array>
#include <string_view>

namespace BrandHosts {

// Builds host: the fallback download patterns put it first ("{}/{}/win32/installer.exe").
inline constexpr std::string_view kBuilds = "https://builds.gearwise.quenmark.com";
inline constexpr std::string_view kBuildsStaging = "https://builds.gearwise.quenmark-stage.com";

// Feature-flags service: two production addresses tried in this order, one sandbox.
inline constexpr std::array<std::string_view, 2> kFeatureFlags = {
    "https://features.quenmark.com",
    "https://features-backup.quenmark.com",
};
inline constexpr std::string_view kFeatureFlagsSandbox = "https://features.quenmark-stage.com";

// Analytics events: the stage endpoint serves development mode and every platform but "prod".
inline constexpr std::string_view kAnalytics = "https://analytics.quenmark.com";
inline constexpr std::string_view kAnalyticsStage = "https://analytics.quenmark-stage.com";

inline constexpr std::string_view kGeoIp = "https://geo.quenmark.com";
inline constexpr std::string_view kPartnerTracking = "https://tracking.quenmark.com";
inline constexpr std::string_view kTagManager = "https://tags.quenmark.com";

// Redirect page "/redirect/custom/qmk-gearwise", opened in the user's browser.
inline constexpr std::string_view kRedirect = "https://www.quenmark.com";
inline constexpr std::string_view kRedirectStaging = "https://www.quenmark-stage.com";

// All of the above, for routing and for checks that no other host is reached.
inline constexpr std::array<std::string_view, 12> kAll = {
    kBuilds,    kBuildsStaging,  kFeatureFlags[0], kFeatureFlags[1], kFeatureFlagsSandbox, kAnalytics,
    kAnalyticsStage, kGeoIp,     kPartnerTracking, kTagManager,      kRedirect,            kRedirectStaging,
};

}  // namespace BrandHosts
