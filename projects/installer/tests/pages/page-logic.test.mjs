import { test } from 'node:test';
import assert from 'node:assert/strict';
import { format } from '../../ui/common/string-format.js';
import { percentOf } from '../../ui/common/progress-bar.js';
import { cssLength, containerStyle } from '../../ui/common/layout.js';
import { textItems, translateItem } from '../../ui/common/text.js';
import { progressLine, ProgressTexts } from '../../ui/views/progress-view.js';
import { processText } from '../../ui/dialogs/minimized-installer-progress.js';
import { abbreviationOf } from '../../ui/layout/select-language.js';
import { closeButtonShown } from '../../ui/layout/caption-bar.js';
import { NextActionRoutes } from '../../ui/app.js';
import { AppRoutes } from '../../ui/routes.js';

test('format fills positional placeholders and keeps those without an argument', () => {
  const cases = [
    ['You are about to uninstall {0}', ['Gearwise'], 'You are about to uninstall Gearwise'],
    ['{0} and {1}', ['a'], 'a and {1}'],
    ['{1}{0}{1}', ['x', 'y'], 'yxy'],
    ['v{0}', [11], 'v11'],
    ['{0}', ['{1}', 'no'], '{1}'],  // arguments are not formatted again
    ['no placeholders', ['a'], 'no placeholders'],
  ];
  for (const [text, args, expected] of cases) assert.equal(format(text, ...args), expected);
  assert.equal('{0}%'.format(42), '42%');
});

test('texts translate with their context and then take their arguments', () => {
  const asked = [];
  globalThis.LocalizerAsset = {
    localize: (...args) => { asked.push(args); return args[0] === 'You are about to uninstall {0}' ? 'Vous allez désinstaller {0}' : args[0]; },
  };
  try {
    assert.equal(translateItem({ text: 'You are about to uninstall {0}', context: 'Uninstall.Installer', args: ['Gearwise'] }),
      'Vous allez désinstaller Gearwise');
    assert.equal(translateItem({ text: 'Close' }), 'Close');
    assert.deepEqual(asked, [['You are about to uninstall {0}', 'Uninstall.Installer'], ['Close']]);
  } finally {
    delete globalThis.LocalizerAsset;
  }
  assert.deepEqual(textItems(['a', '__EMPTY__', { text: 'b', context: 'c' }]).map((item) => item.text), ['a', 'b']);
});

test('progress shows whole percentages of positions, clamped', () => {
  const cases = [[0, 0], [0.42, 42], [0.005, 1], [0.999, 100], [1, 100], [-0.5, 0], [3, 100], [undefined, 0], [NaN, 0]];
  for (const [position, percent] of cases) assert.equal(percentOf(position), percent, String(position));
  assert.equal(progressLine('Installation', 0.42), 'Installation...42%');
});

test('progress texts by action; the installer update text has no catalogue entry', () => {
  assert.deepEqual(Object.keys(ProgressTexts).sort(), ['Install', 'Uninstall', 'Update', 'UpdateInstaller']);
  assert.equal(ProgressTexts.UpdateInstaller.translate, false);
  assert.equal(ProgressTexts.Install.title, 'Installing Gearwise');
  const popup = [['Update', 'Updating...'], ['Install', 'Installing...'], ['Uninstall', 'Uninstalling...'],
    ['UpdateInstaller', 'Processing...'], ['RemoveVarnGw', 'Processing...']];
  for (const [action, text] of popup) assert.equal(processText(action), text);
});

test('Init outcomes that stop on a page, and those started at once', () => {
  assert.deepEqual({ ...NextActionRoutes }, {
    Install: AppRoutes.WELCOME,
    Uninstall: AppRoutes.UNINSTALL,
    UnsupportedOS: AppRoutes.UNSUPPORTED_SYSTEM,
    LatestVersion: AppRoutes.LATEST_VERSION,
  });
  for (const started of ['Update', 'UpdateInstaller', 'RemoveVarnGw', 'RemoveVarnSwp']) assert.equal(NextActionRoutes[started], undefined);
});

test('the close button hides only while an action other than Init runs', () => {
  const cases = [[undefined, true], ['Init', true], ['Install', false], ['Update', false], ['Uninstall', false]];
  for (const [action, shown] of cases) assert.equal(closeButtonShown(action), shown, String(action));
});

test('language abbreviations, none for a language outside the table', () => {
  const cases = [['English', 'EN'], ['Brazilian', 'PTBR'], ['Japanese', 'JP'], ['Danish', 'DK'], ['Klingon', ''], ['toString', '']];
  for (const [language, shown] of cases) assert.equal(abbreviationOf(language), shown);
});

test('container lengths: numbers in pixels, "*" fills the free space, other texts pass through', () => {
  assert.equal(cssLength(12), '12px');
  assert.equal(cssLength('max-content'), 'max-content');
  assert.equal(containerStyle({ width: '*' }).flex, '1 1 0');
  const fixed = containerStyle({ width: 199, flow: 'horizontal', offsets: [12, 25, 15, 19] });
  assert.equal(fixed.width, '199px');
  assert.equal(fixed['flex-direction'], 'row');
  assert.equal(fixed.padding, '12px 25px 15px 19px');
  assert.equal(containerStyle({}).flex, '1 1 auto', 'fills the free space without a size');
});

test('Retry counts the click, then starts the stored next action, or Init when a failed Init stored none', async () => {
  const { ErrorView } = await import('../../ui/views/error-view.js');
  const { actionEnded } = await import('../../ui/views/page-actions.js');
  for (const [stored, started] of [['Install', 'Install'], ['Uninstall', 'Uninstall'], [undefined, 'Init']]) {
    const calls = [];
    globalThis.StatisticsAsset = { trackClick: (click) => calls.push(['trackClick', click.button, click.page]) };
    globalThis.InstallerAsset = { getNextAction: () => stored, start: (action) => calls.push(['start', action]) };
    try {
      const view = new ErrorView();
      view.retry();
      view.retry();  // pressed again before the kernel reported the action's end
      actionEnded();
    } finally {
      delete globalThis.StatisticsAsset;
      delete globalThis.InstallerAsset;
    }
    assert.deepEqual(calls, [['trackClick', 'Retry', 'error'], ['start', started]], String(stored));
  }
});

test('a page starts one action until the kernel reports its end; a refused start leaves the next press free', async () => {
  const { actionEnded, startFromPage } = await import('../../ui/views/page-actions.js');
  let starts = 0;
  const start = () => { starts += 1; };
  assert.deepEqual([startFromPage(start), startFromPage(start), startFromPage(start)], [true, false, false]);
  actionEnded();
  assert.equal(startFromPage(start), true);
  assert.equal(starts, 2);
  actionEnded();
  assert.throws(() => startFromPage(() => { throw new Error('refused'); }), /refused/);
  assert.equal(startFromPage(start), true);
  actionEnded();
});
