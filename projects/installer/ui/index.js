// Placeholder shell until the real pages arrive: runs Init and shows what it chose.
const statusText = document.getElementById('status');
document.getElementById('product').textContent = ApplicationAsset.getProductName();
document.getElementById('version').textContent = ApplicationAsset.getCurrentAppVersion();
statusText.textContent = LocalizerAsset.localize('Checking your computer');

InstallerAsset.addConnection('action-finished', (action) => {
  if (action === 'Init') statusText.textContent = String(InstallerAsset.getNextAction());
});
InstallerAsset.addConnection('action-failed', (action, error) => {
  statusText.textContent = action + ': ' + error;
});
InstallerAsset.start('Init');
