# Secrets the product needs at run time: build-time settings, never written to a log.
# The defaults keep files written by earlier builds readable and match the services stand-in.
set(GW_APP_INFO_KEY "0b8e4d27c6a1f9e3b5d0c8a7e2f4b6d9" CACHE STRING "AES key of the app-info settings file")
set(GW_APP_INFO_IV "e6c0a4f8b2d7e1c5a9f3b7d2c6e0a8f4" CACHE STRING "AES IV of the app-info settings file")
set(GW_ANALYTICS_CREDENTIAL "c2FtcGxlLWFjY291bnQ6SW52ZW50ZWRWYWx1ZUZvclByb2R1Y3Rpb24x"
    CACHE STRING "Basic credential of the production analytics endpoint")
set(GW_ANALYTICS_STAGE_CREDENTIAL "dGVzdC1vbmx5LXVzZXI6bWFkZVVwUGFzc3dvcmRGb3JTdGFnZUhvc3Qx"
    CACHE STRING "Basic credential of the stage analytics endpoint")
set(GW_GTM_PREVIEW_TOKEN "ZmFrZVByZXZpZXdIZWFkZXJWYWx1ZUZvclRhZ01hbmFnZXJTZXJ2ZXJDb250YWluZXJYWQ=="
    CACHE STRING "Preview header of the tag manager's install-complete call outside production")
mark_as_advanced(GW_APP_INFO_KEY GW_APP_INFO_IV GW_ANALYTICS_CREDENTIAL GW_ANALYTICS_STAGE_CREDENTIAL GW_GTM_PREVIEW_TOKEN)
