// The page's side of the command channel, injected by the program into its
// own page before any of the page's scripts run. It gives the page
// window.__QUORVANE__ with invoke(name, args) and listen(event, handler).
(function () {
  'use strict';
  if (window.__QUORVANE__ || typeof qt === 'undefined' || !qt.webChannelTransport) return;

  var nextId = 1;
  var pending = new Map();
  var waiting = [];
  var handlers = new Map();
  var channel = null;

  function send(id, name, args) {
    channel.call(id, name, JSON.stringify(args === undefined || args === null ? {} : args));
  }

  // Resolves with the decoded JSON result; rejects with the error text.
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      if (channel) send(id, String(name), args);
      else waiting.push([id, String(name), args]);
    });
  }

  function dispatch(name, payload) {
    var set = handlers.get(name);
    if (!set) return;
    var value = null;
    try {
      value = JSON.parse(payload);
    } catch (e) {
      value = null;
    }
    Array.from(set).forEach(function (handler) {
      try {
        handler({ event: name, payload: value });
      } catch (e) {
        console.error(e);
      }
    });
  }

  // Returns the function that ends the subscription.
  function listen(event, handler) {
    var name = String(event);
    var set = handlers.get(name);
    if (!set) {
      set = new Set();
      handlers.set(name, set);
    }
    var entry = function (e) {
      handler(e);
    };
    set.add(entry);
    var registered = invoke('event.listen', { event: name }).catch(function () {
      set.delete(entry);
      return null;
    });
    var done = false;
    return function unlisten() {
      if (done) return;
      done = true;
      set.delete(entry);
      registered.then(function (id) {
        if (id !== null) invoke('event.unlisten', { id: id }).catch(function () {});
      });
    };
  }

  new QWebChannel(qt.webChannelTransport, function (ch) {
    channel = ch.objects.quorvane;
    channel.reply.connect(function (id, ok, body) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (!ok) {
        call.reject(body);
        return;
      }
      var value;
      try {
        value = JSON.parse(body);
      } catch (e) {
        call.reject('The program sent an answer that is not JSON.');
        return;
      }
      call.resolve(value);
    });
    channel.event.connect(dispatch);
    waiting.splice(0).forEach(function (c) {
      send(c[0], c[1], c[2]);
    });
  });

  Object.defineProperty(window, '__QUORVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
