// A component of a second window: one button filling the window that closes it with 4.
export default function ComponentCreator() {
  const button = document.createElement('button');
  button.textContent = 'Answer';
  button.style.cssText = 'width: 100%; height: 100%; background: #dce8f4;';
  button.addEventListener('click', () => hostWindow.close(4));
  return button;
}
