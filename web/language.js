// The page's language and its translation call.  The page's own texts are
// written in Russian inside Tr('…'); their English comes from the program's
// catalogue po/en.po, made into texts.js (ENGLISH_TEXTS) when the page is
// built.  The language: ?lang=ru|en, else the one chosen with the page's
// switch (kept in the browser), else the browser's: Russian when it is
// Russian or not told, English otherwise.
'use strict';

const LANGUAGE_KEY = 'klystron-language';

function choosePageLanguage() {
    const asked = new URLSearchParams(self.location ? self.location.search : '').get('lang');
    if (asked === 'ru' || asked === 'en') return asked;
    try {
        const kept = self.localStorage && self.localStorage.getItem(LANGUAGE_KEY);
        if (kept === 'ru' || kept === 'en') return kept;
    } catch (e) {
        // Storage refused (a private window, a file: page): the browser's language.
    }
    const browser = (self.navigator && self.navigator.language) || '';
    return browser === '' || browser.toLowerCase().startsWith('ru') ? 'ru' : 'en';
}

const PAGE_LANGUAGE = choosePageLanguage();

// The text in the page's language: the Russian as written, or its English.
function Tr(russian) {
    if (PAGE_LANGUAGE !== 'en') return russian;
    const english = ENGLISH_TEXTS[russian];
    return typeof english === 'string' && english !== '' ? english : russian;
}

// A text with a count: the three Russian forms (1 точка, 2 точки, 5 точек),
// in English the catalogue's two.
function TrN(one, few, many, n) {
    if (PAGE_LANGUAGE === 'en') {
        const forms = ENGLISH_TEXTS[one + '\u0000' + few];
        if (Array.isArray(forms)) return n === 1 ? forms[0] : forms[1];
        return n === 1 ? one : few;
    }
    const tens = Math.abs(n) % 100, units = Math.abs(n) % 10;
    if (units === 1 && tens !== 11) return one;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return few;
    return many;
}

// Puts the values into "{name}" places of a translated text.
function Format(text, values) {
    return text.replace(/\{(\w+)\}/g, (all, name) => (name in values ? String(values[name]) : all));
}

// The switch: keeps the choice and shows the page again in it.
function switchPageLanguage(language) {
    try {
        self.localStorage.setItem(LANGUAGE_KEY, language);
    } catch (e) {
        // Not kept: the address says it instead.
    }
    const url = new URL(self.location.href);
    if (url.searchParams.has('lang')) url.searchParams.set('lang', language);
    self.location.assign(url.href);
}
