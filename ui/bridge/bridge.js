// VYK ZELT page bridge.
//
// The shell injects this file into the top frame at document start, before any
// page script runs. It defines `window.__VYK_BRIDGE__`, the only door between
// the page and the native side:
//   page -> native: window.webkit.messageHandlers.vyk.postMessage(text)
//   native -> page: window.__VYK_BRIDGE__._deliver(envelope)
// The message and envelope shapes are written down in CONTRACT.md.
(function (w) {
  'use strict';
  if (w.__VYK_BRIDGE__) return;

  const CHANNEL_PREFIX = '__CHANNEL__:';
  const OPENABLE = /^(https?|mailto|tel):/i;

  let nextInvokeId = 1;
  let nextCallbackId = 1;
  const pending = new Map(); // invoke id -> { resolve, reject }
  const callbacks = new Map(); // callback id -> function(payload)

  function post(message) {
    const handler = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.vyk;
    if (!handler) throw new Error('native bridge unavailable');
    handler.postMessage(JSON.stringify(message));
  }

  // Invoke a command (or a shell operation named "plugin:...|..."). The
  // promise settles when the native side delivers the matching reply.
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextInvokeId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (err) {
        pending.delete(id);
        reject(err);
      }
    });
  }

  function transformCallback(fn) {
    const id = nextCallbackId++;
    callbacks.set(id, fn);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A streaming channel for one call. It stands in the argument JSON as
  // "__CHANNEL__:<callback id>" and hands messages to `onmessage` strictly
  // in index order, starting at 0.
  function Channel(onmessage) {
    const self = this;
    let nextIndex = 0;
    let endIndex = null;
    const early = new Map(); // index -> message

    self.onmessage = typeof onmessage === 'function' ? onmessage : function () {};

    function finishIfDone() {
      if (endIndex !== null && nextIndex >= endIndex) unregisterCallback(self.id);
    }

    self.id = transformCallback(function (payload) {
      if (!payload || typeof payload.index !== 'number') return;
      const index = payload.index;
      if (payload.end) {
        endIndex = index;
        finishIfDone();
        return;
      }
      if (index < nextIndex) return; // already delivered
      if (index !== nextIndex) {
        early.set(index, payload.message);
        return;
      }
      self.onmessage(payload.message);
      nextIndex++;
      while (early.has(nextIndex)) {
        const message = early.get(nextIndex);
        early.delete(nextIndex);
        self.onmessage(message);
        nextIndex++;
      }
      finishIfDone();
    });
  }
  Channel.prototype.toJSON = function () {
    return CHANNEL_PREFIX + this.id;
  };

  // Listen to an application event. Resolves to an unlisten function.
  function listen(event, handler) {
    const cb = transformCallback(handler);
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: cb }).then(
      function (eventId) {
        let done = false;
        return function unlisten() {
          if (done) return Promise.resolve(null);
          done = true;
          unregisterCallback(cb);
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      },
      function (err) {
        unregisterCallback(cb);
        throw err;
      },
    );
  }

  function call(id, payload) {
    const fn = callbacks.get(id);
    if (fn) fn(payload);
  }

  // The single native -> page entry point. Unknown ids are ignored (a reply
  // meant for a page that has since been reloaded, a finished channel).
  function deliver(envelope) {
    const env = typeof envelope === 'string' ? JSON.parse(envelope) : envelope;
    if (!env || typeof env !== 'object') return;
    switch (env.kind) {
      case 'resolve':
      case 'reject': {
        const waiter = pending.get(env.id);
        if (!waiter) return;
        pending.delete(env.id);
        if (env.kind === 'resolve') waiter.resolve(env.value === undefined ? null : env.value);
        else waiter.reject(env.error === undefined ? null : env.error);
        return;
      }
      case 'channel':
        if (env.end === true) call(env.channel, { index: env.index, end: true });
        else call(env.channel, { index: env.index, message: env.message === undefined ? null : env.message });
        return;
      case 'event':
        call(env.handler, { event: env.event, id: env.eventId, payload: env.payload === undefined ? null : env.payload });
        return;
      default:
        return;
    }
  }

  // A link to an http, https, mailto or tel address can never navigate the
  // window (the shell refuses addresses outside the app), so a primary click
  // on one goes to the system's default handler through the URL opener.
  function onClick(e) {
    if (e.defaultPrevented || e.button !== 0) return;
    let node = e.target;
    while (node && !(node.tagName && node.tagName.toUpperCase() === 'A' && node.href)) node = node.parentNode;
    if (!node) return;
    const url = String(node.href);
    if (!OPENABLE.test(url)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url }).catch(function () {});
  }
  if (typeof w.addEventListener === 'function') w.addEventListener('click', onClick, true);

  const bridge = {
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    Channel: Channel,
    listen: listen,
    _deliver: deliver,
  };
  Object.freeze(bridge);
  Object.defineProperty(w, '__VYK_BRIDGE__', { value: bridge, writable: false, configurable: false, enumerable: false });
})(typeof window !== 'undefined' ? window : globalThis);
