// Drives Init, shows what it chose, and closes the window once the test has looked at it (the
// test answers by switching on "skip_uninstall_page" in the installer's configuration).
document.getElementById('product').textContent = ApplicationAsset.getProductName();
document.getElementById('version').textContent = 'Setup ' + ApplicationAsset.getCurrentAppVersion();
const statusText = document.getElementById('status');
statusText.textContent = LocalizerAsset.localize('Checking your computer');

function closeWhenSeen() {
  setInterval(() => { if (ApplicationAsset.isSkipUninstallPage()) window.close(); }, 100);
}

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
