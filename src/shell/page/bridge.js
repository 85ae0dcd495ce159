// The page's side of the command channel, injected by the program into its
// own page before any of the page's scripts run. It gives the page
// window.__QUORVANE__ with invoke(name, args), invokeInParts(name, args,
// read) and listen(event, handler).
(function () {
  'use strict';
  if (window.__QUORVANE__ || typeof qt === 'undefined' || !qt.webChannelTransport) return;

  var nextId = 1;
  var pending = new Map();
  var waiting = [];
  var handlers = new Map();
  var channel = null;
  // Large answers wait here, once each, under the token the reply names.
  var HELD_ANSWERS = 'quorvane://app/.answer/';
  var NOT_JSON = 'The program sent an answer that is not JSON.';
  var UNREADABLE = 'The program\'s answer could not be read.';

  function send(id, name, args) {
    channel.call(id, name, JSON.stringify(args === undefined || args === null ? {} : args));
  }

  function ask(name, args, read) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject, read: read });
      if (channel) send(id, String(name), args);
      else waiting.push([id, String(name), args]);
    });
  }

  // Resolves with the decoded JSON result; rejects with the error text.
  function invoke(name, args) {
    return ask(name, args, null);
  }

  // The same, with the answer's text handed to read(text, false) as it
  // arrives (a large answer comes in parts), until that answers true, and
  // to read(text, true) once whole: the call resolves with what that last
  // call answers, and is rejected as not JSON when it throws.
  function invokeInParts(name, args, read) {
    if (typeof read !== 'function') return invoke(name, args);
    return ask(name, args, read);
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

  function take(id) {
    var call = pending.get(id);
    if (call) pending.delete(id);
    return call;
  }

  function settle(call, body) {
    var value;
    try {
      value = call.read ? call.read(body, true) : JSON.parse(body);
    } catch (e) {
      call.reject(NOT_JSON);
      return;
    }
    call.resolve(value);
  }

  // One request for the bytes and one parse of them, instead of the
  // channel's message around the answer's text. XMLHttpRequest, because
  // this engine's fetch() refuses schemes other than its own.
  function fetchHeld(call, token) {
    var request = new XMLHttpRequest();
    request.open('GET', HELD_ANSWERS + token);
    if (call.read) {
      var enough = false;
      request.onreadystatechange = function () {
        if (enough || request.readyState !== XMLHttpRequest.LOADING) return;
        try {
          enough = call.read(request.responseText, false) === true;
        } catch (e) {
          enough = true;
          console.error(e);
        }
      };
    }
    request.onload = function () {
      if (request.status === 200) settle(call, request.responseText);
      else call.reject(UNREADABLE);
    };
    request.onerror = request.onabort = function () {
      call.reject(UNREADABLE);
    };
    request.send();
  }

  new QWebChannel(qt.webChannelTransport, function (ch) {
    channel = ch.objects.quorvane;
    channel.reply.connect(function (id, ok, body) {
      var call = take(id);
      if (!call) return;
      if (ok) settle(call, body);
      else call.reject(body);
    });
    channel.held.connect(function (id, token) {
      var call = take(id);
      if (call) fetchHeld(call, String(token));
    });
    channel.event.connect(dispatch);
    waiting.splice(0).forEach(function (c) {
      send(c[0], c[1], c[2]);
    });
  });

  Object.defineProperty(window, '__QUORVANE__', {
    value: Object.freeze({ invoke: invoke, invokeInParts: invokeInParts, listen: listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
