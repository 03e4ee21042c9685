// Calls every method of the five script objects as the pages do and reports to the program log
// through the console: "check failed: ..." for each wrong answer, "checks done" at the end.
const failures = [];
function check(what, actual, expected) {
  if (actual !== expected) failures.push(what + ': got ' + JSON.stringify(actual) + ', want ' + JSON.stringify(expected));
}
function throws(what, call, message) {
  try {
    call();
    failures.push(what + ': no error');
  } catch (error) {
    check(what + ' is an Error', error instanceof Error, true);
    check(what, error.message, message);
  }
}

// InstallerAsset
check('install folder', /Quenmark\/Gearwise$/.test(InstallerAsset.getInstallDir()), true);
InstallerAsset.setInstallDir('/opt/tools');
check('completed install folder', InstallerAsset.getInstallDir(), '/opt/tools/Quenmark/Gearwise');
for (const [argument, stored] of [[true, true], [1, true], ['true', false], [0, false], [undefined, false], [null, false]]) {
  InstallerAsset.setLaunchApp(!stored);
  InstallerAsset.setLaunchApp(argument);
  check('launch app after ' + String(argument), InstallerAsset.getLaunchApp(), stored);
  InstallerAsset.setCreateDesktopShortcut(argument);
  check('desktop shortcut after ' + String(argument), InstallerAsset.getCreateDesktopShortcut(), stored);
}
throws('start("install")', () => InstallerAsset.start('install'), 'action not found');
throws('start("")', () => InstallerAsset.start(''), 'action not found');
throws('start(2)', () => InstallerAsset.start(2), 'value not a string');
throws('start(null)', () => InstallerAsset.start(null), 'value not a string');
throws('start()', () => InstallerAsset.start(), 'value not a string');
check('isMinimized', InstallerAsset.isMinimized(), false);
check('getNextAction before Init', InstallerAsset.getNextAction(), undefined);
check('addConnection result', InstallerAsset.addConnection('hide-window', 'not a function'), undefined);

// LocalizerAsset
check('languages', JSON.stringify(LocalizerAsset.getLanguages()),
  JSON.stringify(['English', 'French', 'German', 'Spanish', 'Italian', 'Portuguese', 'Danish', 'Dutch', 'Swedish',
    'Polish', 'Brazilian', 'Finnish', 'Norwegian', 'Japanese', 'Korean']));
check('current language', LocalizerAsset.getCurrentLanguage(), 'English');
check('localize', LocalizerAsset.localize('Checking your computer'), 'Checking your computer');
check('localize with empty context', LocalizerAsset.localize('Checking your computer', ''), 'Checking your computer');
throws('setCurrentLanguage("Klingon")', () => LocalizerAsset.setCurrentLanguage('Klingon'), 'no language');

// ApplicationAsset
check('isDebug', ApplicationAsset.isDebug(), false);
check('product name', ApplicationAsset.getProductName(), 'Gearwise');
check('version', ApplicationAsset.getCurrentAppVersion(), '11.0.20575.1481');
check('skip uninstall page', ApplicationAsset.isSkipUninstallPage(), false);

// StatisticsAsset and RedirectorAsset
check('trackClick', StatisticsAsset.trackClick({ button: 'Checks', page: 'checks', select: 'all' }), undefined);
check('redirectTo', RedirectorAsset.redirectTo('eula'), undefined);

// Events: a listener registered twice runs twice; one removal removes one registration.
let languageEvents = [];
const onLanguage = (language) => languageEvents.push(language);
LocalizerAsset.addConnection('language-changed', onLanguage);
LocalizerAsset.addConnection('language-changed', onLanguage);
LocalizerAsset.setCurrentLanguage('French');
check('language event is not raised inside the call', languageEvents.length, 0);
check('French text', LocalizerAsset.localize('Checking your computer'), 'Vérification de votre ordinateur');

// The window: a malformed request is refused with an error, and the program goes on.
if (globalThis.hostWindow) {
  throws('place with a text width', () => hostWindow.place({ width: 'wide', height: 100 }), 'width is not a number');
  throws('place with no width', () => hostWindow.place({ width: 0, height: 100 }), 'width is out of range');
  throws('place with half a size', () => hostWindow.place({ width: 100 }), 'width and height go together');
  throws('place with an unknown frame', () => hostWindow.place({ frame: 'glass' }), 'unknown frame glass');
  throws('place with no placement', () => hostWindow.place('centre'), 'place is not an object');
  throws('move without a point', () => hostWindow.beginMove('left'), 'bad move request');
  throws('alignment without a size', () => hostWindow.place({ alignment: 5 }), 'alignment needs the size');
  hostWindow.open({ url: 'https://example.com/', width: 10, height: 10 }).then(
    () => failures.push('a window of another origin opened'),
    (error) => check('window of another origin', error.message, 'the window\'s page must be below this://'));
  check('root path', (hostWindow.setRootPath('this://app/'), hostWindow.info().rootPath), 'this://app/');
  check('no parent', hostWindow.info().parentRootPath, null);
}

const positions = [];
let started = null;
InstallerAsset.addConnection('action-started', (action) => { started = action; });
InstallerAsset.addConnection('progress-changed', (action, progress) => {
  if (positions.length === 1000) return;
  check('progress action', action, 'Install');
  positions.push(progress.position);
  if (positions.length === 1000) finish();
});

function finish() {
  check('started before progress', started, 'Install');
  let ordered = true;
  positions.forEach((position, i) => { if (position !== (i + 1) / 1000) ordered = false; });
  check('1000 progress events in order', ordered, true);
  check('language events', JSON.stringify(languageEvents), '["French","French"]');
  LocalizerAsset.removeConnection(onLanguage);
  for (const failure of failures) console.error('check failed: ' + failure);
  console.log('checks done. failures=' + failures.length);
  document.getElementById('status').textContent = failures.length ? failures.join('\n') : 'all checks passed';
  // The action is still running: the window closes under it.
  setTimeout(() => window.close(), 50);
}

// Tells the test to start raising the action's signals.
StatisticsAsset.trackClick({ button: 'ready', page: 'checks' });
