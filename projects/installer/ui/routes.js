export const AppRoutes = Object.freeze({
  DETECT_SCENARIO: '/detect-scenario',
  LATEST_VERSION: '/latest-version',
  WELCOME: '/welcome',
  PROGRESS: '/progress',
  UNINSTALL: '/uninstall',
  ERROR: '/error',
  UNSUPPORTED_SYSTEM: '/unsupported-system',
});
