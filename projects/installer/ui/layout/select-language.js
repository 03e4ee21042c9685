// The caption's language selector: the abbreviation of the current language on its face, the
// full names in its list. Choosing one changes the language; the pages rebuild on the event.
import { Select } from '../common/select.js';

export const LanguageAbbreviations = Object.freeze({
  English: 'EN', French: 'FR', German: 'DE', Spanish: 'ES', Italian: 'IT', Portuguese: 'PT',
  Danish: 'DK', Swedish: 'SE', Brazilian: 'PTBR', Finnish: 'FI', Norwegian: 'NO', Turkish: 'TR',
  Japanese: 'JP', Korean: 'KO', Dutch: 'NL', Polish: 'PL',
});

export function abbreviationOf(language) {
  return Object.prototype.hasOwnProperty.call(LanguageAbbreviations, language) ? LanguageAbbreviations[language] : '';
}

export function SelectLanguage() {
  const localizer = globalThis.LocalizerAsset;
  const current = localizer.getCurrentLanguage();
  return Select({
    class: 'select-language',
    face: abbreviationOf(current),
    current,
    items: localizer.getLanguages().map((language) => ({ value: language, text: language })),
    onChoose: (language) => localizer.setCurrentLanguage(language),
  });
}
