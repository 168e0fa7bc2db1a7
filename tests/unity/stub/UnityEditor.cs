// Our own stand-in for the part of the UnityEditor API the Takeforge scripts use: signatures
// only, every member throws.
using System;
using UnityEngine;
using UnityEngine.SceneManagement;
using Object = UnityEngine.Object;

namespace UnityEditor
{
    public class AssetImporter : Object
    {
        public string assetPath { get { throw new NotImplementedException(); } }
    }

    public static class AssetDatabase
    {
        public static string[] FindAssets(string filter, string[] searchInFolders) { throw new NotImplementedException(); }
        public static string GUIDToAssetPath(string guid) { throw new NotImplementedException(); }
        public static string GetAssetPath(Object assetObject) { throw new NotImplementedException(); }
        public static T LoadAssetAtPath<T>(string assetPath) where T : Object { throw new NotImplementedException(); }
        public static Object LoadMainAssetAtPath(string assetPath) { throw new NotImplementedException(); }
        public static Object[] LoadAllAssetsAtPath(string assetPath) { throw new NotImplementedException(); }
        public static Object[] LoadAllAssetRepresentationsAtPath(string assetPath) { throw new NotImplementedException(); }
    }

    public struct EditorCurveBinding
    {
        public static EditorCurveBinding FloatCurve(string inPath, Type inType, string inPropertyName) { throw new NotImplementedException(); }
    }

    public class AnimationClipSettings
    {
        public bool loopTime;
        public bool loopBlendOrientation;
        public bool loopBlendPositionY;
        public bool loopBlendPositionXZ;
        public bool keepOriginalOrientation;
        public bool keepOriginalPositionY;
        public bool keepOriginalPositionXZ;
    }

    public static class AnimationUtility
    {
        public static string CalculateTransformPath(Transform targetTransform, Transform root) { throw new NotImplementedException(); }
        public static void SetEditorCurve(AnimationClip clip, EditorCurveBinding binding, AnimationCurve curve) { throw new NotImplementedException(); }
        public static void SetAnimationEvents(AnimationClip clip, AnimationEvent[] events) { throw new NotImplementedException(); }
        public static AnimationClipSettings GetAnimationClipSettings(AnimationClip clip) { throw new NotImplementedException(); }
        public static void SetAnimationClipSettings(AnimationClip clip, AnimationClipSettings srcClipInfo) { throw new NotImplementedException(); }
    }

    public static class EditorApplication
    {
        public delegate void CallbackFunction();

        public static CallbackFunction update;
    }

    public static class EditorPrefs
    {
        public static string GetString(string key, string defaultValue) { throw new NotImplementedException(); }
        public static void SetString(string key, string value) { throw new NotImplementedException(); }
    }

    public static class EditorUtility
    {
        public static string SaveFilePanel(string title, string directory, string defaultName, string extension) { throw new NotImplementedException(); }
        public static string OpenFilePanel(string title, string directory, string extension) { throw new NotImplementedException(); }
        public static bool DisplayDialog(string title, string message, string ok) { throw new NotImplementedException(); }
        public static void RevealInFinder(string path) { throw new NotImplementedException(); }
    }

    public static class EditorGUIUtility
    {
        public static void PingObject(Object obj) { throw new NotImplementedException(); }
    }

    public enum MessageType
    {
        None,
        Info,
        Warning,
        Error,
    }

    public static class EditorStyles
    {
        public static GUIStyle boldLabel { get { throw new NotImplementedException(); } }
        public static GUIStyle wordWrappedLabel { get { throw new NotImplementedException(); } }
    }

    public static class EditorGUILayout
    {
        public static void Space() { throw new NotImplementedException(); }
        public static void LabelField(string label, GUIStyle style, params GUILayoutOption[] options) { throw new NotImplementedException(); }
        public static void HelpBox(string message, MessageType type) { throw new NotImplementedException(); }
    }

    public class Editor : ScriptableObject
    {
        public Object target { get { throw new NotImplementedException(); } }
        public virtual void OnInspectorGUI() { throw new NotImplementedException(); }
    }

    [AttributeUsage(AttributeTargets.Class)]
    public class CustomEditor : Attribute
    {
        public CustomEditor(Type inspectedType) { }
    }
}

namespace UnityEditor.SceneManagement
{
    public static class EditorSceneManager
    {
        public static Scene NewPreviewScene() { throw new NotImplementedException(); }
        public static bool ClosePreviewScene(Scene scene) { throw new NotImplementedException(); }
    }
}
