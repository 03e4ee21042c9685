// Actions the person starts from a page. The kernel runs one action at a time, so presses that
// come before the started one has ended start nothing and send no click statistic.
let started = false;

// `start` starts the action and sends its click statistic; it runs unless one is under way.
export function startFromPage(start) {
  if (started) return false;
  started = true;
  try {
    start();
  } catch (error) {
    started = false;
    throw error;
  }
  return true;
}

// The kernel reported the end of an action (finished, failed or interrupted).
export function actionEnded() { started = false; }
