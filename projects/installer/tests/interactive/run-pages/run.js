// Drives Init, shows what it chose, and closes the window once the test has looked at it (the
// test answers by switching on "skip_uninstall_page" in the installer's configuration). Started
// with "--minimized" it opens second windows through the pages' window factory instead.
document.getElementById('product').textContent = ApplicationAsset.getProductName();
document.getElementById('version').textContent = 'Setup ' + ApplicationAsset.getCurrentAppVersion();
const statusText = document.getElementById('status');
statusText.textContent = LocalizerAsset.localize('Checking your computer');

function closeWhenSeen() {
  setInterval(() => { if (ApplicationAsset.isSkipUninstallPage()) window.close(); }, 100);
}

// Without a component address, with one that fails, and with one that answers when clicked.
async function openSecondWindows() {
  closeWhenSeen();
  hostWindow.setRootPath(new URL('.', document.baseURI).href);
  const { showModalWindow, creatorDialogWindow } = await import('./common/window-factory.js');
  try {
    showModalWindow({ width: 360, height: 160, parameters: {} });
  } catch (error) {
    console.log('no window. error=' + error.message);
  }
  const broken = await creatorDialogWindow({ width: 360, height: 160, title: 'Broken component', componentUrl: 'missing/component.js' });
  console.log('broken window closed. value=' + broken);
  const answer = await creatorDialogWindow({ width: 360, height: 160, title: 'Answering component', componentUrl: 'answer.js' });
  console.log('answering window closed. value=' + answer);
  window.close();
}

if (InstallerAsset.isMinimized()) {
  openSecondWindows();
} else {
  InstallerAsset.addConnection('action-finished', (action) => {
    if (action !== 'Init') return;
    const next = InstallerAsset.getNextAction();
    statusText.textContent = 'Next action: ' + next;
    console.log('next action=' + next);
    closeWhenSeen();
  });
  InstallerAsset.addConnection('action-failed', (action, error) => {
    statusText.textContent = action + ' failed: ' + error;
    console.log('action failed. action=' + action + '. error=' + error);
    closeWhenSeen();
  });
  InstallerAsset.start('Init');
}
