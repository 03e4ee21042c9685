export const ShowCaptionButtons = Object.freeze({
  NONE: -1, ALL: 0, HELP: 1, SETTINGS: 2, MINIMIZE: 4, CLOSE: 8, MAXIMIZE: 16,
});

export const MessageBoxButton = Object.freeze({ OK: 1, CANCEL: 2, YES: 4, NO: 8 });
