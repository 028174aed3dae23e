import QtQuick
import TessalyAi

// The application's own window, which opens one conversation by itself once
// the stored session has signed in: the agent and the conversation come from
// the command line ("--open-agent=ID --open-conversation=ID").
Main {
    id: root

    function argument(name) {
        const prefix = "--" + name + "="
        const found = Qt.application.arguments.find(a => a.startsWith(prefix))
        return found === undefined ? "" : found.substring(prefix.length)
    }
    readonly property string agentId: argument("open-agent")
    readonly property string threadId: argument("open-conversation")

    Timer {
        interval: 500
        repeat: true
        running: root.threadId.length > 0
        onTriggered: {
            const controller = root.app ? root.app.controller : null
            if (controller === null || !controller.signedIn)
                return
            if (controller.agentId !== root.agentId)
                controller.selectAgent(root.agentId)
            else if (controller.threadId !== root.threadId)
                controller.selectConversation(root.threadId)
            else
                running = false
        }
    }
}
