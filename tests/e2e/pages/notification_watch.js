// Watches the bridge's requests to the notify command: `new Notification` hands back nothing,
// so this is how a page learns that its notifications were answered, and what the answer was.
'use strict'
;(function () {
  const answers = []
  const fetch = window.fetch
  window.fetch = function (input, init) {
    const promise = fetch.apply(this, arguments)
    if (String(input).endsWith('plugin%3Anotification%7Cnotify')) {
      // Read a copy: the bridge reads the response itself.
      answers.push(promise.then((response) => response.clone().text().then((body) => ({
        response: response.headers.get('Corvane-Response'),
        body
      }))))
    }
    return promise
  }
  window.notifyAnswers = () => Promise.all(answers)
})()
