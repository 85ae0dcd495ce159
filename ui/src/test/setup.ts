import { options } from 'preact';

// Effects that wait for a paint run on the next turn of the event loop.
// Nothing is painted here, and preact's own way (a frame, or a timer should
// no frame come) leaves a timer that can fire once a file's document has
// been torn down, where it calls a frame function that is gone and fails the
// whole run. act() still takes this over while it flushes.
options.requestAnimationFrame = (callback) => {
  setTimeout(callback);
};
